/*
 * Keeps the permission gate's destructor out of line, in one object file.
 */
#include "LocationAuthorization.h"

LocationAuthorization::~LocationAuthorization() = default;
