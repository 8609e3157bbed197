#pragma once

#include "LoginModel.h"

#include <QCoroTask>

#include <functional>
#include <memory>

class LoginsStore;
class SecretStore;

// No password is kept in an item's name or in a web link: a web link is
// opened without its password anyway (the browser asks), so it is dropped
// as the item is made, loaded or imported, and the user name stays. A
// share's address keeps its password in memory only, until the keyring has
// taken it; no file gets it.

// The item without a password in its name, and a web link without the
// password in its address. A share's address is left as it is.
LoginItem withoutNameOrLinkPassword(LoginItem item);
// The items so; the same list, not copied, when none holds a password.
QList<LoginItem> withoutNameOrLinkPasswords(const QList<LoginItem> &items);
bool holdsNameOrLinkPassword(const LoginItem &item);

// A copy of `set` as files hold it: without a password in any name or
// address (shares included).
LoginSet withoutPasswords(LoginSet set);
// Whether any item of these sets has a password in its name or address.
bool holdsPassword(const QList<LoginSet> &sets);

// Moves the password of every stored volume address into the keyring and
// rewrites the address in memory without it (nothing is written for it).
// An item whose password the keyring did not take keeps it in memory for
// this session (files never get it), is not tried again in this process,
// and is named to `notStored` (its name) once. Returns how many items were rewritten.
QCoro::Task<int> moveVolumePasswordsToKeyring(LoginsStore *store, std::shared_ptr<SecretStore> secrets,
                                              std::function<void(const QString &itemName)> notStored = {});
