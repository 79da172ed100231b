#include "app/providers/appearance_controller_provider.h"
