// Effects by name: one factory per kind, from the table of effect kinds, and the set
// of live effects that a device reset reaches.
#pragma once

#include "effects/Effect.h"
#include "effects/EffectLoadContext.h"
#include "script/ScriptArgument.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>

class EffectFactory {
public:
    virtual ~EffectFactory() = default;
    // Builds one effect from the start command's arguments from the sixth on.
    virtual std::unique_ptr<Effect> create(
        const ScriptArgumentList& arguments, const EffectLoadContext& context) const = 0;
};

class EffectRegistry {
public:
    // The one registry, built on first use from the table of effect kinds and
    // destroyed at program exit.
    static EffectRegistry& instance();

    // A later registration under the same name replaces the earlier one.
    void registerFactory(const std::string& name, const EffectFactory& factory);
    // A new effect with its three base fields set and recorded as live, or null when
    // no factory has that name (compared byte by byte) or the factory built none.
    // The caller owns it and calls forget before deleting it.
    std::unique_ptr<Effect> createEffect(const std::string& name, std::int32_t startTime,
        std::int32_t endTime, std::int32_t target, const ScriptArgumentList& arguments,
        const EffectLoadContext& context = {});
    // Every live effect drops its device resources (before a device reset).
    void releaseAll();
    void forget(Effect* effect);

    bool isRegistered(const std::string& name) const { return factories_.count(name) != 0; }
    const std::set<Effect*>& liveEffects() const { return live_; }

private:
    EffectRegistry();

    std::map<std::string, const EffectFactory*> factories_;
    std::set<Effect*> live_;
};

// A factory for an effect class constructed from its argument list (and the load
// context, when its constructor takes one).
template <typename EffectClass> class EffectFactoryOf final : public EffectFactory {
public:
    std::unique_ptr<Effect> create(
        const ScriptArgumentList& arguments, const EffectLoadContext& context) const override
    {
        if constexpr (std::is_constructible_v<EffectClass, const ScriptArgumentList&,
                          const EffectLoadContext&>)
            return std::make_unique<EffectClass>(arguments, context);
        else
            return std::make_unique<EffectClass>(arguments);
    }
};
