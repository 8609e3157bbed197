#include "VolumeMounter.h"

VolumeMounter::~VolumeMounter() = default;
