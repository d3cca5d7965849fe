// Every framework-object header at once.
#pragma once

#include "fennick/QBArray.h"
#include "fennick/QBBase.h"
#include "fennick/QBBundle.h"
#include "fennick/QBData.h"
#include "fennick/QBDate.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNotificationCenter.h"
#include "fennick/QBNumber.h"
#include "fennick/QBNumberFormatter.h"
#include "fennick/QBPreferences.h"
#include "fennick/QBPropertyList.h"
#include "fennick/QBRunLoop.h"
#include "fennick/QBString.h"
#include "fennick/QBUUID.h"
