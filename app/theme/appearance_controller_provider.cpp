#include "app/theme/appearance_controller_provider.h"
