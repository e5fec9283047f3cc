// Runs quorvex-link in-process, as its main does, with standard error
// captured: the linker writes its messages there.
#pragma once
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "link/link.h"
#include "testutil.h"

struct LinkRun {
    int status = -1;
    std::string err; // standard error: the linker's messages
};

// linkMain with argv {"quorvex-link", args...}, its standard error captured.
inline LinkRun runLink(const std::vector<std::string>& args)
{
    Argv argv("quorvex-link", args);

    std::FILE* capture = std::tmpfile();
    if (!capture)
        throw std::runtime_error("runLink: no temporary file");
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(fileno(capture), STDERR_FILENO);
    LinkRun run;
    run.status = linkMain(argv.argc(), argv.argv());
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::rewind(capture);
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, capture)) > 0;)
        run.err.append(chunk, n);
    std::fclose(capture);
    return run;
}
