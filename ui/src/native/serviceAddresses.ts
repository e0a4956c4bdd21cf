// The maker's servers as the desktop build names them (page metadata). Every address is optional:
// without one, the service that needs it stays inert.

export interface ServiceAddresses {
  /** The application server; its API lives below `/api`. */
  appServer: string;
  website: string;
  analytics: string;
  analyticsSiteId: string;
  analyticsHostName: string;
}

/**
 * The address without trailing slashes when it is one we may talk to: https anywhere, plain http only
 * to this machine's loopback address (local test servers). Anything else counts as not configured.
 */
export function acceptedAddress(value: unknown): string {
  if (typeof value !== 'string' || value.trim() === '') return '';
  let url: URL;
  try {
    url = new URL(value.trim());
  } catch {
    return '';
  }
  const secure = url.protocol === 'https:';
  const loopback = url.protocol === 'http:' && url.hostname === '127.0.0.1';
  if (!secure && !loopback) return '';
  return value.trim().replace(/\/+$/, '');
}

function metadataServices(): Record<string, unknown> {
  const meta = typeof window !== 'undefined' ? (window as { __VELMOR_METADATA__?: { services?: unknown } }).__VELMOR_METADATA__ : undefined;
  const services = meta?.services;
  return services && typeof services === 'object' ? (services as Record<string, unknown>) : {};
}

const text = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

export function serviceAddresses(): ServiceAddresses {
  const services = metadataServices();
  return {
    appServer: acceptedAddress(services.appServer),
    website: acceptedAddress(services.website),
    analytics: acceptedAddress(services.analytics),
    analyticsSiteId: text(services.analyticsSiteId),
    analyticsHostName: text(services.analyticsHostName),
  };
}

/** The API base of the application server, or '' when none is configured. */
export function apiBase(): string {
  const server = serviceAddresses().appServer;
  return server ? `${server}/api` : '';
}

export function websiteAddress(): string {
  return serviceAddresses().website;
}
