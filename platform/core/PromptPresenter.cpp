/*
 * Holds the process-wide presenter pointer in an atomic, null until a presenter is installed.
 */
#include "platform/core/PromptPresenter.h"

#include <atomic>

namespace {
std::atomic<PromptPresenter *> s_current { nullptr };
}

PromptPresenter *PromptPresenter::current()
{
    return s_current.load();
}

void PromptPresenter::setCurrent(PromptPresenter *presenter)
{
    s_current.store(presenter);
}
