// Must not compile: local storage sits below the service client.
#include "service/ServiceClient.h"
