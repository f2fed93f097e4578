#include "explorer/Shrink.h"

#include <algorithm>

namespace zelk::explore {

std::vector<Step> ShrinkSteps(std::vector<Step> steps, const std::function<bool(const std::vector<Step>&)>& fails,
                              int maxTries) {
    // ddmin, complements only: remove one of n chunks at a time; on success keep the rest and
    // go on at the same granularity, else split finer; done when the chunks are single steps.
    int tries = 0;
    std::size_t chunks = 2;
    while (steps.size() >= 2 && tries < maxTries) {
        chunks = std::min(chunks, steps.size());
        const std::size_t size = (steps.size() + chunks - 1) / chunks;
        bool removed = false;
        for (std::size_t start = 0; start < steps.size() && tries < maxTries; start += size) {
            std::vector<Step> rest(steps.begin(), steps.begin() + long(start));
            rest.insert(rest.end(), steps.begin() + long(std::min(start + size, steps.size())), steps.end());
            if (rest.empty()) {
                continue;
            }
            ++tries;
            if (fails(rest)) {
                steps = std::move(rest);
                chunks = std::max<std::size_t>(chunks - 1, 2);
                removed = true;
                break;
            }
        }
        if (!removed) {
            if (chunks >= steps.size()) {
                break;
            }
            chunks = std::min(chunks * 2, steps.size());
        }
    }
    return steps;
}

} // namespace zelk::explore
