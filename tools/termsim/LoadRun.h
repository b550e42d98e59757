// termsim's load mode: many terminals querying at a steady total rate, with the answers'
// latency measured from each query's send to its answer.
#pragma once

#include <poll.h>

#include <cstddef>
#include <string>
#include <vector>

#include "tools/termsim/Options.h"
#include "tools/termsim/SimTerminal.h"
#include "tools/termsim/Timing.h"

namespace consulta::termsim {

class LoadRun {
public:
    LoadRun(const Options& options, std::vector<std::string> barcodes);
    // Runs to the end and prints the figures; 0 when every query was answered, 2 otherwise.
    int run();

private:
    struct Slot {
        SimTerminal link;
        bool tcpUp = false;
        bool connected = false;  // the server answered its first PING, so it is in the table
        bool dead = false;
        bool waiting = false;
        std::string barcode;
        Clock::time_point sentAt;
        Clock::time_point lastSent;
    };

    // What the report prints.
    struct Counts {
        std::size_t connected = 0;
        std::size_t sent = 0;
        std::size_t answered = 0;
        std::size_t notFound = 0;  // of the answered
        std::size_t busy = 0;
        std::size_t lost = 0;           // the terminal went before its answer came
        std::size_t unsent = 0;         // due while every live terminal was still waiting
        std::size_t outstanding = 0;    // sent and not answered yet
        std::vector<double> latencies;  // milliseconds, one per answered query
    };

    // Everyone connects first, so the run measures answers rather than connection set-up.
    void connect();
    void advanceConnecting(Slot& slot);
    // The run proper, from the first query until every answer came or the timeout passed.
    void drive();
    void sendDue(Clock::time_point now);
    bool placeQuery(std::size_t k, Clock::time_point now);
    void keepAlive(Clock::time_point now);
    void readAnswers(int waitMs);
    // Counts the answers among the frames just read; false when the server sent ERROR.
    bool takeFrames(Slot& slot, Clock::time_point now);
    // The terminal is gone; a query it was waiting for is lost.
    void drop(Slot& slot);
    // When the query after the one just placed falls due: evenly spaced, or at the moments
    // drawn at the start.
    Clock::time_point nextDue() const;
    // Prints the figures and answers the exit status.
    int report();

    // The slots `pick` chooses, each watched for `events(slot)`, ready for one poll.
    template <typename Pick, typename Events>
    void watch(Pick pick, Events events);

    const Options& options_;
    std::vector<std::string> barcodes_;
    Clock::duration timeout_;
    std::vector<Slot> slots_;
    Counts counts_;
    Clock::time_point start_;
    Clock::time_point end_;
    std::size_t next_ = 0;  // the number of the next query due
    Clock::time_point nextDue_;
    // With --random-arrivals: rate x duration moments drawn uniformly over the run and sorted,
    // as customers come (the gaps of a Poisson stream, its count exact), with a fixed seed so
    // runs can be repeated.
    std::vector<Clock::duration> arrivals_;
    std::vector<pollfd> watch_;
    std::vector<Slot*> watched_;  // the slot of each entry of watch_
    std::vector<std::string> frames_;
};

}  // namespace consulta::termsim
