#pragma once

#include <QString>
#include <QUrl>

namespace quillora::ui {

// The Chinese user guide (docs/用户指南.md), built into the program as a Qt
// resource with the pictures it shows, for the help window. Markdown, as
// QTextBrowser::setMarkdown and QTextDocument::setMarkdown read it.
QString userGuideMarkdown();

// Where the guide's pictures are found: set as the document's base URL (or the
// browser's search path), the guide's relative links images/NAME.png resolve
// to the resource.
QUrl userGuideBaseUrl();

} // namespace quillora::ui
