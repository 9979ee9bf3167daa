#pragma once

#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tx5
{

/** Range of one simple-engine parameter. */
struct ParameterSpec
{
    double min = 0.0;
    double max = 1.0;
    double mutationScale = 1.0; // deviation of one mutation step at strength 1
    double base = 0.0;          // value of a new genome: the neutral value of the stage that reads it
};

struct GenomeConfig
{
    double mutationRate = 0.5;     // used when the caller gives none
    double mutationStrength = 0.15;
    std::vector<std::string> preservedParameters;
    std::map<std::string, ParameterSpec> parameters;
};

/** The thirteen parameters of the simple engine, three of them preserved. */
GenomeConfig makeDefaultGenomeConfig();

/** The value stored under name, or the fallback. */
double getParameter (const std::map<std::string, double>& values, const std::string& name, double fallback);

/** One parameter set of the simple engine with a generator of its own, seeded from randomDeviceSeed(). A genome
    belongs to one thread. */
class Genome
{
public:
    explicit Genome (const GenomeConfig& config);

    // A generator is never copied into another genome: copies are made by clone().
    Genome (const Genome&) = delete;
    Genome& operator= (const Genome&) = delete;
    Genome (Genome&&) = default;
    Genome& operator= (Genome&&) = default;

    /** Same configuration and values, a freshly seeded generator. */
    Genome clone() const;

    /** Gaussian steps on the non-preserved parameters, each chosen with probability rate, clamped after the
        step. Absent values come from the configuration; neither is clamped. Logs one line. */
    void mutate (std::optional<double> rate = std::nullopt, std::optional<double> strength = std::nullopt);

    std::map<std::string, double>& values() noexcept { return values_; }
    const std::map<std::string, double>& values() const noexcept { return values_; }

private:
    std::map<std::string, double> values_;
    GenomeConfig config_;
    std::mt19937 rng_;
};

} // namespace tx5
