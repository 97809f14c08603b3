// The entropy resource's calls.
#pragma once
#include <resources/entropy.h>
