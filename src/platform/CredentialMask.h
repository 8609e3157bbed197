#pragma once

#include <QString>
#include <QUrl>

// Passwords never reach a log line, a message or a file of ours in the clear.
// Every address that may carry credentials ("smb://user:secret@host/share",
// also raw text that is no valid URL) goes through here before it is shown
// or logged; the log call itself applies it to every line as well.
namespace CredentialMask {

inline constexpr QLatin1String kMask{"***"};

// The text with the password of every "scheme://user:password@host" (or
// "//user:password@host", "smb:user:password@host", "user:password@host")
// in it replaced by "***"; the user name stays. After "//" a password may
// hold blanks: it runs to the last '@' of its line before the next address.
// Time in proportion to the text's length, whatever it holds.
QString masked(const QString &text);

// The same text with those passwords taken out, each with the colon before
// it: "https://ann@host/" stays an address, the user name with it. For
// text that is kept, such as an item's name.
QString withoutPasswords(const QString &text);

// The address without its password, as text.
QString masked(const QUrl &url);

} // namespace CredentialMask
