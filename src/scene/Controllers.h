// Keyframe controllers: cubic Bezier (or held) key segments over integer
// milliseconds, with the last segment's coefficients cached so that evaluation
// at steadily moving times costs a constant amount and allocates nothing.
#pragma once

#include "gfx/d3dx8.h"

#include <cstdint>
#include <vector>

class SceneReader;

// Keys as the file stores them (13 and 37 bytes, packed), read field by field into
// naturally aligned structures: packed ones would put the vectors at odd addresses.
struct Key1D {
    std::uint8_t flags; // bit 0: hold the value until the next key
    float value;
    float control1; // inner Bezier control values of the segment starting here
    float control2;
};
struct Key3D {
    std::uint8_t flags;
    D3DXVECTOR3 value;
    D3DXVECTOR3 control1;
    D3DXVECTOR3 control2;
};

constexpr std::uint8_t keyHold = 1;

class Controller1D {
public:
    explicit Controller1D(float value = 0.0f);

    void read(SceneReader& reader, float defaultValue);
    float evaluate(std::int32_t time);

    // Fewer than two keys: the value never changes.
    std::size_t keyCount() const { return keys.size(); }

    std::vector<std::int32_t> times;
    std::uint32_t currentSegment = 0;
    std::vector<Key1D> keys;
    float coefficients[4] = {}; // c3, c2, c1, c0

private:
    void computeCoefficients(std::uint32_t segment);
};

class Controller3D {
public:
    explicit Controller3D(const D3DXVECTOR3& value = D3DXVECTOR3(0.0f, 0.0f, 0.0f));

    void read(SceneReader& reader, const D3DXVECTOR3& defaultValue);
    D3DXVECTOR3 evaluate(std::int32_t time);
    bool isConstant() const;

    std::vector<std::int32_t> times;
    std::uint32_t currentSegment = 0;
    bool combined = true;
    std::vector<Key3D> keys;
    D3DXMATRIX coefficients; // rows: u^3, u^2, u and constant coefficient vectors
    Controller1D x, y, z;

private:
    void computeCoefficients(std::uint32_t segment);
};

// The base transform of an object record: the values its controllers fall back to.
struct BaseTransform {
    D3DXVECTOR3 position { 0.0f, 0.0f, 0.0f };
    D3DXVECTOR3 axis { 0.0f, 0.0f, 0.0f };
    float angle = 0.0f;
    D3DXVECTOR3 scale { 1.0f, 1.0f, 1.0f };
};

class TmController {
public:
    enum class Form { Euler, Roll };
    enum class RotationMode { Euler = 0, Roll = 1, Constant = 2 };

    TmController();

    void read(SceneReader& reader, const BaseTransform& base, Form form);
    // top = S * Rx * Rz * Ry * T * top
    void applyEuler(ID3DXMatrixStack* stack, std::int32_t time);
    // Translates only and returns the roll angle.
    float applyRoll(ID3DXMatrixStack* stack, std::int32_t time);

    Controller3D position;
    Controller3D rotation;
    Controller3D scale;
    Controller1D roll;
    D3DXMATRIX constantRotation;
    float constantRoll = 0.0f;
    RotationMode rotationMode = RotationMode::Euler;
    float lastAngle = 0.0f;
};

// The rotation matrix of the quaternion (axis * sin(angle/2), cos(angle/2)); the
// axis is used as stored, not normalised.
D3DXMATRIX axisAngleMatrix(const D3DXVECTOR3& axis, float angle);
