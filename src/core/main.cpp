// Process entry of the client. (Start-up order is filled in as the services land.)
#include "core/logger.h"

int main(int argc, char* argv[])
{
    (void)argc;
    (void)argv;
    return 0;
}
