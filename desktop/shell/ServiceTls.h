#pragma once

#include <QSslConfiguration>

namespace VELMOR::SHELL {

// The roots Velmor's own HTTPS requests (the catalog, the updater) trust: the system's and, as
// OpenSSL's own tools do, those of the PEM file named by SSL_CERT_FILE (Qt reads only the system
// folders). Nothing else widens the trust.
QSslConfiguration serviceTls();

}  // namespace VELMOR::SHELL
