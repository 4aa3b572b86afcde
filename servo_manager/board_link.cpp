#include "servo_manager/board_link.h"
