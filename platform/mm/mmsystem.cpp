#include "platform/mm/mmsystem.h"
