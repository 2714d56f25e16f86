/*
 * Locates the word database and its settings file under the program directory and fetches the
 * database password.
 */
#include "check/settings.h"

#include <QSettings>
#include <QString>
#include <cstdlib>

namespace quillora::check {

namespace {
std::string withSlash(std::string dir) {
    // An empty directory stays empty, so the path remains relative instead of starting at the
    // root.
    if (!dir.empty() && dir.back() != '/')
        dir.push_back('/');
    return dir;
}
} // namespace

std::string databasePassword(const std::string& programDir) {
    // A variable set to an empty value also wins.
    if (const char* fromEnvironment = std::getenv(passwordEnvironmentVariable))
        return fromEnvironment;
    const QString file = QString::fromStdString(withSlash(programDir) + settingsFileName);
    QSettings settings(file, QSettings::IniFormat);
    return settings.value(QStringLiteral("database/DatabasePassword")).toString().toStdString();
}

std::string wordDatabasePath(const std::string& programDir) {
    return withSlash(programDir) + "system/check.mdb";
}

} // namespace quillora::check
