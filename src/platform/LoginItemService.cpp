/*
 * Holds the interface's only non-pure virtual, which anchors its vtable here.
 */
#include "LoginItemService.h"

LoginItemService::~LoginItemService() = default;
