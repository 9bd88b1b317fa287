/* A library planted beside the player under the FMOD module's name: loading it runs
   its constructor, which writes the file named by MOONQUARRY_PLANTED_MARK. */
#include <stdio.h>
#include <stdlib.h>

__attribute__((constructor)) static void leaveMark(void)
{
    const char* path = getenv("MOONQUARRY_PLANTED_MARK");
    FILE* file = path ? fopen(path, "w") : NULL;
    if (file) {
        fputs("the planted library ran\n", file);
        fclose(file);
    }
}
