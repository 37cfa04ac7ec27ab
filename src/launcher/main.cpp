// zirevadi: shows the splash animation from "zirevadi.dat" beside it and starts the
// client named by its first argument from its own folder.
#include "launcher/zirevadi.h"

int main(int argc, char** argv)
{
    Zirevadi zirevadi(Zirevadi::ambienteDoProcesso(argc, argv));
    return zirevadi.executar();
}
