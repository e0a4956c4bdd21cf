#include <QFileDialog>
#include <QPushButton>
#include <QMessageBox>
#include <QPointer>

#include "shell/plugins/Plugins.h"

namespace VELMOR::SHELL {

namespace {

QWidget* parentOf(Application& app, const Invocation& inv) {
  WebWindow* w = app.window(inv.caller.windowLabel);
  return w ? w->widget() : nullptr;
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

// "Images (*.png *.jpg)" lines from [{name, extensions: ["png", "jpg"]}].
QStringList nameFilters(const Json& filters) {
  QStringList out;
  if (!filters.is_array()) return out;
  for (const Json& f : filters) {
    if (!f.is_object()) continue;
    QStringList globs;
    if (f.contains("extensions") && f["extensions"].is_array())
      for (const Json& e : f["extensions"])
        if (e.is_string())
          globs << (e.get<std::string>() == "*" ? QStringLiteral("*") : "*." + qs(e.get<std::string>()));
    if (globs.isEmpty()) continue;
    out << QStringLiteral("%1 (%2)").arg(qs(f.value("name", std::string("Files"))), globs.join(' '));
  }
  return out;
}

// The first extension of the first filter ("gp" of [{name, extensions: ["gp"]}]), or empty.
QString firstExtension(const Json& filters) {
  if (!filters.is_array() || filters.empty() || !filters[0].is_object()) return {};
  const Json& extensions = filters[0].value("extensions", Json());
  if (!extensions.is_array() || extensions.empty() || !extensions[0].is_string()) return {};
  const std::string first = extensions[0].get<std::string>();
  return first == "*" ? QString() : qs(first);
}

enum class Kind { Ask, Confirm, Message };

void messageBox(Application& app, Invocation& inv, Kind kind) {
  auto* box = new QMessageBox(parentOf(app, inv));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowTitle(qs(inv.optionalString("title", app.context().productName)));
  box->setText(qs(inv.stringArg("message")));
  std::string level = inv.optionalString("kind", "info");
  box->setIcon(level == "error"     ? QMessageBox::Critical
               : level == "warning" ? QMessageBox::Warning
                                    : QMessageBox::Information);
  QAbstractButton* yes = nullptr;
  if (kind == Kind::Message) {
    box->addButton(qs(inv.optionalString("okLabel", "Ok")), QMessageBox::AcceptRole);
  } else {
    const bool ask = kind == Kind::Ask;
    yes = box->addButton(qs(inv.optionalString("okLabel", ask ? "Yes" : "Ok")), QMessageBox::YesRole);
    box->addButton(qs(inv.optionalString("cancelLabel", ask ? "No" : "Cancel")), QMessageBox::NoRole);
  }
  auto reply = inv.reply;
  QObject::connect(box, &QMessageBox::finished, box, [box, yes, reply, kind](int) {
    if (kind == Kind::Message)
      reply->resolve(true);
    else
      reply->resolve(box->clickedButton() == yes);
  });
  box->open();
}

}  // namespace

class DialogPlugin : public Plugin {
 public:
  const char* name() const override { return "dialog"; }
  bool initialize(Application& app) override {
    app.addCommand("dialog:ask", RunOn::Deferred, [&app](Invocation& inv) -> Json {
      messageBox(app, inv, Kind::Ask);
      return nullptr;
    });
    app.addCommand("dialog:confirm", RunOn::Deferred, [&app](Invocation& inv) -> Json {
      messageBox(app, inv, Kind::Confirm);
      return nullptr;
    });
    app.addCommand("dialog:message", RunOn::Deferred, [&app](Invocation& inv) -> Json {
      messageBox(app, inv, Kind::Message);
      return nullptr;
    });

    // Picks: what the user chooses becomes reachable by the file-system commands for
    // the rest of this run; a chosen folder with its entries, or recursively.
    app.addCommand("dialog:open", RunOn::Deferred, [&app](Invocation& inv) -> Json {
      const bool directory = inv.boolArg("directory", false);
      const bool multiple = inv.boolArg("multiple", false);
      const bool recursive = inv.boolArg("recursive", false);
      auto* dlg =
          new QFileDialog(parentOf(app, inv), qs(inv.optionalString("title")), qs(inv.optionalString("defaultPath")));
      dlg->setAttribute(Qt::WA_DeleteOnClose);
      dlg->setAcceptMode(QFileDialog::AcceptOpen);
      dlg->setFileMode(directory  ? QFileDialog::Directory
                       : multiple ? QFileDialog::ExistingFiles
                                  : QFileDialog::ExistingFile);
      if (directory) dlg->setOption(QFileDialog::ShowDirsOnly);
      QStringList filters = nameFilters(inv.args.value("filters", Json()));
      if (!filters.isEmpty()) dlg->setNameFilters(filters);
      auto reply = inv.reply;
      QObject::connect(dlg, &QFileDialog::finished, dlg,
                       [&app, dlg, reply, directory, multiple, recursive](int result) {
                         if (result != QDialog::Accepted || dlg->selectedFiles().isEmpty()) {
                           reply->resolve(nullptr);
                           return;
                         }
                         Json picked = Json::array();
                         for (const QString& f : dlg->selectedFiles()) {
                           std::string path = f.toStdString();
                           if (directory)
                             app.allowPickedFolder(path, recursive);
                           else
                             app.allowPickedFile(path);
                           picked.push_back(path);
                         }
                         reply->resolve(multiple ? picked : picked[0]);
                       });
      dlg->open();
      return nullptr;
    });
    app.addCommand("dialog:save", RunOn::Deferred, [&app](Invocation& inv) -> Json {
      auto* dlg =
          new QFileDialog(parentOf(app, inv), qs(inv.optionalString("title")), qs(inv.optionalString("defaultPath")));
      dlg->setAttribute(Qt::WA_DeleteOnClose);
      dlg->setAcceptMode(QFileDialog::AcceptSave);
      dlg->setFileMode(QFileDialog::AnyFile);
      const Json filterArgs = inv.args.value("filters", Json());
      QStringList filters = nameFilters(filterArgs);
      if (!filters.isEmpty()) dlg->setNameFilters(filters);
      // Asked for, a name typed without an extension gets the first filter's one ("Riff" is saved
      // as Riff.gp): the dialog adds it before it asks about replacing a file, and the page may
      // write only the path it returns. Exports add theirs in the page, which asks itself.
      const QString suffix = inv.args.value("addExtension", false) ? firstExtension(filterArgs) : QString();
      if (!suffix.isEmpty()) dlg->setDefaultSuffix(suffix);
      auto reply = inv.reply;
      QObject::connect(dlg, &QFileDialog::finished, dlg, [&app, dlg, reply](int result) {
        if (result != QDialog::Accepted || dlg->selectedFiles().isEmpty()) {
          reply->resolve(nullptr);
          return;
        }
        std::string path = dlg->selectedFiles().first().toStdString();
        app.allowPickedFile(path);
        reply->resolve(path);
      });
      dlg->open();
      return nullptr;
    });
    return true;
  }
};

std::unique_ptr<Plugin> dialogPlugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace VELMOR::SHELL
