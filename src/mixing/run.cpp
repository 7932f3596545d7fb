// Block processing: evaluate the gain law once per block on the current
// controls, then write both output channels, with constant gains when the
// targets equal the stored gains and with a linear ramp of min(n, 64) samples
// otherwise. The targets become the stored gains for the next block, so a
// ramp that a short block leaves one step short of its target continues as
// one straight line into the next block.

#include "run.h"

#include "../plugin/wet_dry_stereo.h"
#include "channel_mix.h"
#include "gain_law.h"

void run(LV2_Handle instance, uint32_t sample_count)
{
    auto* self = static_cast<WetDryStereo*>(instance);
    const uint32_t n = sample_count;

    // Each control is read once: changes during the block wait for the next.
    const TargetGains targets =
        compute_target_gains(*self->mix, *self->level, *self->law, *self->balance_mode);

    // Exact equality; a NaN gain never equals itself, so it always ramps.
    if (targets.a == self->gain_a && targets.b == self->gain_b) {
        // Pair A takes the stored gain and pair B the target; they are equal
        // but for the sign of a zero.
        mix_steady(self->in_a_0, self->in_b_0, self->out_0, n, self->gain_a, targets.b);
        mix_steady(self->in_a_1, self->in_b_1, self->out_1, n, self->gain_a, targets.b);
    } else if (n > 0) {
        const uint32_t m = n < RAMP_SAMPLES ? n : RAMP_SAMPLES;
        const float f = 1.0f / static_cast<float>(m);
        const GainRamp ramp = {
            self->gain_a, (targets.a - self->gain_a) * f,
            self->gain_b, (targets.b - self->gain_b) * f,
            m,
        };
        // Channel 0 is written in full before channel 1 is read.
        mix_ramp(self->in_a_0, self->in_b_0, self->out_0, n, ramp);
        mix_ramp(self->in_a_1, self->in_b_1, self->out_1, n, ramp);
    }

    self->gain_a = targets.a;
    self->gain_b = targets.b;
}
