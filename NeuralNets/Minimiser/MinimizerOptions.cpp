/*
 * Ends each minimiser iteration: prints the progress line, then asks the caller's hook whether the
 * run goes on.
 */
#include "NeuralNets/Minimiser/MinimizerOptions.h"

#include <cstdio>

void PrintProgress(std::ostream& out, int iteration, double value) {
    char line[80];
    std::snprintf(line, sizeof line, "Iteration %d:  Error = %g\n", iteration, value);
    out << line << std::flush;
}

bool ReportIteration(const TMinimizerOptions& options, TFunctObject* function, int iteration,
                     const double* x, double value) {
    // Shifts this run's count so a resumed run keeps counting: with firstIteration 5, iteration 1
    // shows as 5.
    const int shown = iteration + (options.firstIteration - 1);
    if (options.progress != nullptr) {
        PrintProgress(*options.progress, shown, function->ReportedValue(value));
    }
    return !options.afterIteration || options.afterIteration(shown, x, value);
}
