/*
 * Gives the interface's virtual destructor its one out-of-line definition.
 */
#include "WifiInfo.h"

WifiInfo::~WifiInfo() = default;
