/*
 * Fills the settings dialog from the settings file and writes the user's changes back to it. load
 * works out the file's path, reads both settings, shows where each comes from and disables the
 * controls whose value cannot be saved. Both save methods test for a refusal, write, and end in
 * report, which runs load again so that the widgets follow the file and not the last clicks. The
 * path is shared state: unwritable and savePassword use what load stored, so the constructor calls
 * load before anything can be saved.
 */
#include "ui/settingsdialog.h"

#include "check/variants.h"
#include "check/variantsetting.h"
#include "list/settings.h"
#include "sys/error.h"
#include "ui_settingsdialog.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QPushButton>
#include <cstdlib>

namespace quillora::ui {

SettingsDialog::SettingsDialog(const QString& programDir, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::SettingsDialog>()),
      programDir_(programDir.toStdString()) {
    ui_->setupUi(this);
    int i = 0;
    for (const check::VariantKind k : check::variantKinds) {
        // The dialog owns the box through Qt's parent link; kinds_ only points to it. The "kind"
        // property carries the enum value, so load and saveVariants need not rely on the order of
        // the boxes.
        auto* box = new QCheckBox(QString::fromStdString(check::variantKindName(k)), this);
        box->setProperty("kind", static_cast<int>(k));
        // Four boxes to a row: the sixth has i = 5 and lands in row 1, column 1, both counted from
        // 0.
        ui_->kindsLayout->addWidget(box, i / 4, i % 4);
        kinds_.push_back(box);
        ++i;
    }
    connect(ui_->saveVariants, &QPushButton::clicked, this, [this] { saveVariants(); });
    connect(ui_->savePassword, &QPushButton::clicked, this, [this] {
        savePassword(ui_->password->text());
        // The field is emptied whatever the outcome, so a refused password has to be typed again.
        ui_->password->clear();
    });
    // Must come after the loop, because load ticks and enables the boxes in kinds_.
    load();
}

// Defined here because the header only forward-declares Ui::SettingsDialog, and unique_ptr needs
// the complete type to delete it.
SettingsDialog::~SettingsDialog() = default;

QString SettingsDialog::unwritable() const {
    if (programDir_.empty())
        return QStringLiteral("不知道设置文件在哪里。");
    const QFileInfo file(QString::fromStdString(file_));
    // A file that does not exist yet can still be created, so then its folder has to be writable
    // instead.
    if (file.exists() ? !file.isWritable() : !QFileInfo(file.absolutePath()).isWritable())
        return QStringLiteral("没有写入“%1”的权限。").arg(file.absoluteFilePath());
    return {};
}

void SettingsDialog::load() {
    // Has to precede the call to unwritable below, which tests file_.
    file_ = programDir_.empty() ? std::string() : list::settingsFilePath(programDir_);
    const QString file = QString::fromStdString(file_);
    ui_->fileLabel->setText(
        QStringLiteral("设置文件：%1").arg(file.isEmpty() ? QStringLiteral("（未知）") : file));
    const QString refusal = unwritable();

    // The variants' kinds: the settings file, or all by default.
    QString origin;
    // Stays in force when reading throws: the boxes are then all ticked and the origin label
    // carries the error message.
    check::VariantKinds kinds = check::VariantKinds::all();
    try {
        const std::optional<std::string> content =
            file_.empty() ? std::nullopt : list::readSettingsFile(file_);
        const std::optional<std::string> value =
            content ? check::variantsInSettings(*content) : std::nullopt;
        kinds = programDir_.empty() ? kinds : check::variantSetting(programDir_);
        origin = value ? QStringLiteral("来自设置文件 [check] Variants=%1。")
                             .arg(QString::fromStdString(*value))
                       : QStringLiteral("设置文件中没有这一项：查找全部种类（默认）。");
    } catch (...) {
        origin = QString::fromStdString(sys::userMessage(std::current_exception()));
    }
    for (QCheckBox* box : kinds_)
        box->setChecked(kinds.has(static_cast<check::VariantKind>(box->property("kind").toInt())));
    ui_->variantsOrigin->setText(
        refusal.isEmpty() ? origin : origin + QStringLiteral("不能修改：") + refusal);
    ui_->saveVariants->setEnabled(refusal.isEmpty());
    for (QCheckBox* box : kinds_)
        box->setEnabled(refusal.isEmpty());

    // The password: the environment overrides the file.
    QString passwordRefusal = refusal;
    // A variable that is set but empty counts as not set, here and in savePassword.
    if (const char* env = std::getenv(list::passwordEnvironmentVariable); env && *env) {
        ui_->passwordOrigin->setText(
            QStringLiteral("来自环境变量 %1，它优先于设置文件。")
                .arg(QString::fromLatin1(list::passwordEnvironmentVariable)));
        // Replaces a refusal over the file, since a writable file would not help while the
        // variable is set.
        passwordRefusal = QStringLiteral("环境变量 %1 已设置，在这里保存的密码不会被使用。")
                              .arg(QString::fromLatin1(list::passwordEnvironmentVariable));
    } else {
        try {
            const list::PasswordSetting setting =
                programDir_.empty() ? list::PasswordSetting() : list::passwordSetting(programDir_);
            ui_->passwordOrigin->setText(
                setting.origin == list::PasswordOrigin::SettingsFile
                    ? QStringLiteral("来自设置文件 [database] DatabasePassword（不显示）。")
                    : QStringLiteral("没有设置：只能打开没有密码的词库。"));
        } catch (...) {
            ui_->passwordOrigin->setText(
                QString::fromStdString(sys::userMessage(std::current_exception())));
        }
    }
    // Both branches above have just set the label anew, so repeated loads don't pile up refusals.
    if (!passwordRefusal.isEmpty())
        ui_->passwordOrigin->setText(ui_->passwordOrigin->text() + QStringLiteral("不能修改：") +
                                     passwordRefusal);
    ui_->password->setEnabled(passwordRefusal.isEmpty());
    ui_->savePassword->setEnabled(passwordRefusal.isEmpty());
}

QString SettingsDialog::report(const QString& outcome) {
    // Resets the boxes to the stored kinds even after a failed save.
    load();
    ui_->result->setText(outcome);
    return outcome;
}

QString SettingsDialog::saveVariants() {
    // Tested again although load disables the button: the method is public, and permissions may
    // have changed since.
    if (const QString refusal = unwritable(); !refusal.isEmpty())
        return report(QStringLiteral("没有保存：") + refusal);
    check::VariantKinds kinds;
    for (const QCheckBox* box : kinds_)
        if (box->isChecked())
            kinds |= static_cast<check::VariantKind>(box->property("kind").toInt());
    try {
        check::storeVariantSetting(programDir_, kinds);
    } catch (...) {
        return report(QStringLiteral("没有保存：") +
                      QString::fromStdString(sys::userMessage(std::current_exception())));
    }
    return report(QStringLiteral("已保存，下次查询生效。"));
}

QString SettingsDialog::savePassword(const QString& password) {
    if (const char* env = std::getenv(list::passwordEnvironmentVariable); env && *env)
        return report(QStringLiteral("没有保存：环境变量 %1 已设置，它优先于设置文件。")
                          .arg(QString::fromLatin1(list::passwordEnvironmentVariable)));
    if (const QString refusal = unwritable(); !refusal.isEmpty())
        return report(QStringLiteral("没有保存：") + refusal);
    if (password.isEmpty())
        return report(QStringLiteral("没有保存：密码不能是空的。"));
    try {
        list::storePassword(file_, password.toStdString());
    } catch (...) {
        return report(QStringLiteral("没有保存：") +
                      QString::fromStdString(sys::userMessage(std::current_exception())));
    }
    return report(QStringLiteral("已把密码写入设置文件，下次查询生效。"));
}

} // namespace quillora::ui
