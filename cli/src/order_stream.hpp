// The stream an order command follows, when it must start before the order
// goes out (to wait for a quote) or go on after its outcome (the
// protection, a flatten's later steps): started once, kept in the session,
// and ended when the session goes.
#pragma once

#include "vexmoor/broker.hpp"
#include "vexmoor/error.hpp"

namespace vexmoor::cli {

// Ends a stream: its receiver released, its producers asked to stop and
// joined; a stream without a stop request is left to end with the process.
void end_stream(StreamStart& stream);

// The session's stream when it already runs (started by running_stream);
// nullptr otherwise.
StreamStart* started_stream(BrokerSession& session);

// The session's stream, started now unless it already runs.
Result<StreamStart*> running_stream(BrokerSession& session);

}  // namespace vexmoor::cli
