// Ties the domain directory's attribute names to the JSON keys of the group
// listing. Ends with a pair of null pointers; the first pair names the group.
#pragma once

extern "C" {
extern __attribute__((visibility("default"))) const char* const arDomainMapping[6][2];
}
