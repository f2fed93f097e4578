#pragma once
// Keeps the facts beside every recording a link's runs create, the new recording after a module
// came back included.
#include <functional>
#include <string>

#include "session/RadarConnection.h"
#include "tuning/RecordingFacts.h"

// The recordingCreated callback of the runs of link (AcquisitionRunSettings): base holds what the
// owner knows (tool version, line rate, report period, parameter record); the port, its USB
// identity and the firmware version are the link's at that moment, and so is the parameter record
// when the start that made the recording read it (CRadarConnection::SetReadParametersAtStart). A file that cannot be written
// goes to onFailure (path and reason) on the same thread; the run goes on. link must outlive the
// callback.
std::function<void(const std::string&)> RecordingFactsWriter(RecordingFacts base, const CRadarConnection& link,
                                                             std::function<void(const std::string&)> onFailure);
