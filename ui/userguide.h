#pragma once

#include <QString>

class QTextDocument;

namespace quillora::ui {

// The Chinese user guide (docs/用户指南.md), built into the program as a Qt
// resource with the pictures it shows, for the help window: Markdown, as
// QTextBrowser::setMarkdown and QTextDocument::setMarkdown read it.
QString userGuideMarkdown();

// Puts the guide into `document` (a QTextBrowser's document(), say) with its
// pictures: the guide's relative links images/NAME.png become resources of the
// document, so they show without a base URL or a search path.
void loadUserGuide(QTextDocument& document);

} // namespace quillora::ui
