#pragma once

#include "ai/LocalModel.h"

#include <memory>

namespace zarvik
{

/** The process's local model, shared by every processor: made by the first caller, kept alive
    only by the callers' references, made anew once the last of them has gone. Never empty. */
std::shared_ptr<ai::LocalModel> sharedLocalModel();

} // namespace zarvik
