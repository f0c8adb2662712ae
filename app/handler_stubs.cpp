// SPDX-License-Identifier: Apache-2.0
// Empty handlers of the workflows not written yet. Each workflow deletes its own and
// defines the functions in its own files.

#include "app/my_form.h"


