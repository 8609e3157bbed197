/*
 * Defines the abstract base's virtual destructor out of line, in one place.
 */
#include "Trash.h"

Trash::~Trash() = default;
