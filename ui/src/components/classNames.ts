/** Joins the class names that are set; a component's own class roots come first, the caller's after. */
export function cx(...names: Array<string | false | null | undefined>): string {
  return names.filter(Boolean).join(' ');
}
