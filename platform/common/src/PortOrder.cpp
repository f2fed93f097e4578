/*
 * Sorts ports by the numeric value of their kind, then by number, leaving equal entries in their
 * given order.
 */
#include "common/PortOrder.h"

#include <algorithm>

void OrderByLikelyModule(std::vector<ListedPort>& ports) {
    std::stable_sort(ports.begin(), ports.end(), [](const ListedPort& a, const ListedPort& b) {
        if (a.kind != b.kind) {
            return int(a.kind) < int(b.kind);
        }
        return a.number < b.number;
    });
}
