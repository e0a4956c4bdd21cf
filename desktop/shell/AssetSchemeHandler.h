#pragma once

#include <QWebEngineUrlSchemeHandler>

#include "shell/Context.h"

namespace VELMOR::SHELL {

// Answers every request on the application's origin from the embedded asset table.
class AssetSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  AssetSchemeHandler(AssetResolver resolver, QObject* parent);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  AssetResolver resolver_;
};

}  // namespace VELMOR::SHELL
