#include "shell/ServiceTls.h"

#include <QSslCertificate>

namespace VELMOR::SHELL {

QSslConfiguration serviceTls() {
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  const QByteArray extra = qgetenv("SSL_CERT_FILE");
  if (extra.isEmpty()) return tls;
  const QList<QSslCertificate> added = QSslCertificate::fromPath(QString::fromLocal8Bit(extra), QSsl::Pem);
  if (!added.isEmpty()) tls.setCaCertificates(QSslConfiguration::systemCaCertificates() + added);
  return tls;
}

}  // namespace VELMOR::SHELL
