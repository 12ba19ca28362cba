#pragma once
// The class extension's handles: the adapter and its packet queues are
// framework objects (typed contexts, destroy callbacks), the init records are not.
#include "Platform/WdfObject.h"

WDF_DECLARE_HANDLE(NETADAPTER);
WDF_DECLARE_HANDLE(NETPACKETQUEUE);

struct NETADAPTER_INIT;
struct NETTXQUEUE_INIT;
struct NETRXQUEUE_INIT;
