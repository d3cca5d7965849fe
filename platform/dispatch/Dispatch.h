// Everything of the work-queue stand-in in one include.
#pragma once

#include "dispatch/Clock.h"
#include "dispatch/Data.h"
#include "dispatch/Once.h"
#include "dispatch/Queue.h"
#include "dispatch/Semaphore.h"
#include "dispatch/Source.h"
#include "dispatch/Thread.h"
