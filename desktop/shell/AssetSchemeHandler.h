#pragma once

#include <QWebEngineUrlSchemeHandler>

#include "shell/Context.h"
#include "shell/HeldBytes.h"

namespace VELMOR::SHELL {

// Answers every request on the application's origin: file bytes held for the page at
// kHeldBytesPath/<token> (shell/AssetTable.h), everything else from the embedded asset table.
class AssetSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  AssetSchemeHandler(AssetResolver resolver, HeldBytes& held, QObject* parent);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  void serveHeldBytes(QWebEngineUrlRequestJob* job, const QString& path);

  AssetResolver resolver_;
  HeldBytes& held_;
};

}  // namespace VELMOR::SHELL
