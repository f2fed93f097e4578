#pragma once
// "params get", "params set" and "params restore": the parameter window's read, write and restore
// sequences run against one module, with every failure turned into a CliError.
#include "cli/CliError.h"
#include "cli/DeviceConnection.h"
#include "cli/ParamValues.h"
#include "params/RadarParam.h"

namespace zelk::cli {

// Reads every parameter from the module. Throws: no answer or a malformed answer (device status),
// the module refused the read (refused status).
RadarParam ReadModuleParams(CDeviceConnection& device);

// What a write or restore left behind.
struct ParamWriteResult {
    // What the module holds after the sequence (read back), when the read-back worked.
    bool readBack = false;
    RadarParam held;
    // Empty on success; otherwise the error that ended the sequence (a refused group names it).
    ExitCode code = kExitDone;
    std::string error;
};

// The write sequence with changes over what the module holds (read first when changes are not
// complete), then a read-back. Throws when nothing was sent (module silent on the first read).
ParamWriteResult WriteModuleParams(CDeviceConnection& device, const ParamChanges& changes);

// The restore sequence (the built-in defaults, group by group), then a read-back.
ParamWriteResult RestoreModuleParams(CDeviceConnection& device);

} // namespace zelk::cli
