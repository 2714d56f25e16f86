/*
 * Fills a combo box with decisions and reads the choice back; each entry carries its Decision as
 * an int, so lookups go by value and not by the text shown.
 */
#include "ui/reviewdialog.h"

#include "ui_reviewdialog.h"

namespace quillora::ui {

ReviewDialog::ReviewDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::ReviewDialog>()) {
    ui_->setupUi(this);
    for (const Decision d : {Decision::Kept, Decision::Changed, Decision::Exception})
        ui_->decision->addItem(decisionName(d), static_cast<int>(d));
    ui_->decision->addItem(QStringLiteral("（取消核对）"), static_cast<int>(Decision::None));
}

ReviewDialog::~ReviewDialog() = default;

void ReviewDialog::setDecision(Decision decision, const QString& note) {
    // findData gives -1 for a value not in the box; max turns that into the first entry.
    ui_->decision->setCurrentIndex(
        std::max(ui_->decision->findData(static_cast<int>(decision)), 0));
    ui_->note->setText(note);
}

Decision ReviewDialog::decision() const {
    return static_cast<Decision>(ui_->decision->currentData().toInt());
}

QString ReviewDialog::note() const {
    return ui_->note->text().trimmed();
}

} // namespace quillora::ui
