#pragma once

#include "LoginModel.h"

#include <QCoroTask>

#include <memory>

class LoginsStore;
class SecretStore;

// Volume addresses are kept without their passwords: the password of a
// share lives in the keyring.

// A copy of `set` whose volume items carry their addresses without
// passwords (what a set file holds).
LoginSet withoutVolumePasswords(LoginSet set);
// Whether any volume item of these sets has a password in its address.
bool holdsVolumePassword(const QList<LoginSet> &sets);

// Moves the password of every stored volume address into the keyring and
// rewrites the address without it, then saves. An item whose password the
// keyring did not take keeps its address as it was (and is not tried again
// in this process). Returns how many items were rewritten.
QCoro::Task<int> moveVolumePasswordsToKeyring(LoginsStore *store, std::shared_ptr<SecretStore> secrets);
