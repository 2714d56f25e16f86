#pragma once

#include "ui/findinglist.h"

#include <QDialog>
#include <memory>

namespace Ui {
class ReviewDialog;
}

namespace quillora::ui {

// Asks the reviewer's decision on a finding (保留并说明, 已修改, 属于例外, or
// none to take it back) and an optional note.
class ReviewDialog : public QDialog {
    Q_OBJECT
public:
    explicit ReviewDialog(QWidget* parent);
    ~ReviewDialog() override;

    void setDecision(Decision decision, const QString& note);
    Decision decision() const;
    QString note() const;

private:
    std::unique_ptr<Ui::ReviewDialog> ui_;
};

} // namespace quillora::ui
