// The shadow-map pool as the scene loader reserves from it: the projectors of each
// scene file take their maps while the scenes load, so that drawing creates none.
#pragma once

#include "gpu/ShadowMapPool.h"
#include "scene/SceneLoadContext.h"

class ShadowMapReservations final : public ShadowMapReserver {
public:
    explicit ShadowMapReservations(ShadowMapPool& pool)
        : pool_(pool)
    {
    }
    void rewind() override { pool_.rewind(); }
    int reserve(bool wantDepth) override { return pool_.reserve(wantDepth); }

private:
    ShadowMapPool& pool_;
};
