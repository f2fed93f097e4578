#pragma once
// The whole utility layer.
#include "common/BaseTypes.h"
#include "common/Containers.h"
#include "common/DbgOutput.h"
#include "common/Files.h"
#include "common/GifDecoder.h"
#include "common/PixelLayer.h"
#include "common/SerialPorts.h"
#include "common/Strings.h"
#include "common/Threads.h"
