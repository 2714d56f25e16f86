#pragma once

#include <QDialog>
#include <QString>
#include <memory>
#include <vector>

class QCheckBox;

namespace Ui {
class SettingsDialog;
}

namespace quillora::ui {

// 设置: the kinds of variants a check looks for (Variants in [check]) and the
// word database's password (DatabasePassword in [database]), both in the
// settings file of `programDir`, written as quillora-words set-password writes.
// Each setting says where its value comes from; what cannot be written (the
// environment overrides it, the file cannot be written) is refused with the
// reason.
class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    SettingsDialog(const QString& programDir, QWidget* parent);
    ~SettingsDialog() override;

    // The buttons' work, for the dialog and for tests; the outcome is shown in
    // the dialog and returned (a Chinese sentence).
    QString saveVariants();
    QString savePassword(const QString& password);

private:
    void load();
    // Why the settings file cannot be written; empty when it can.
    QString unwritable() const;
    QString report(const QString& outcome);

    std::unique_ptr<Ui::SettingsDialog> ui_;
    std::string programDir_;
    std::string file_;
    std::vector<QCheckBox*> kinds_;
};

} // namespace quillora::ui
