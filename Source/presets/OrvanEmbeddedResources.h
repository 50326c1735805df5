#pragma once

#include "OrvanPresetLibrary.h"
#include "OrvandeliumBinaryData.h"

// The module's own resource table, as the preset library reads it.
inline OrvanResourceTable embeddedResourceTable()
{
    return { Orvandelium_BinaryData::namedResourceList, Orvandelium_BinaryData::originalFilenames,
             Orvandelium_BinaryData::namedResourceListSize, Orvandelium_BinaryData::getNamedResource };
}
