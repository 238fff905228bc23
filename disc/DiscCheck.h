// The disc check: loads a disc as start-up does, without a window, OpenGL context or sound
// device, and collects what it holds beside the problems start-up finds (DiscProblems.h). Two
// writers print it: text for people and JSON for scripts.
#pragma once

#include "Description.h"
#include "Material.h"
#include "Vectors.h"

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

struct TTrackFacts {
    std::string Id;
    std::string Title;
    std::string Artist;
    std::string Time;
    std::int32_t Kind = 0;
    bool Loaded = false;
    std::int32_t Size = 0; // bytes of track data
    bool Decodes = false;
    std::optional<double> Seconds; // playing time, when the decoder can tell
};

struct TImageFacts {
    std::string Name;
    std::int32_t Width = 0; // as the pool holds it; 0 when it is not in the pool
    std::int32_t Height = 0;
    bool Decoded = false; // the member decodes into a real picture, not the placeholder
    std::string Failure;  // why the placeholder stands in; empty when decoded
};

struct TMaterialFacts {
    std::string Member;
    bool Accepted = false; // the file is a material file
    TMaterial Material;    // the settings the scene uses
};

struct TGroupFacts {
    std::string Name;
    std::string MaterialName;
    std::optional<std::size_t> Material; // index into the materials, when bound
    std::int32_t Triangles = 0;
    TVector3f Center; // the bounds start-up computes for the spheres
    double Radius = 0;
    std::vector<std::array<std::int32_t, 6>> TriangleIndices; // with geometry: v0 v1 v2 t0 t1 t2
};

struct TMeshFacts {
    std::string Name;
    std::int32_t Vertices = 0;
    std::int32_t TexCoords = 0;
    bool HasTexCoords = false;
    std::vector<TGroupFacts> Groups;
    std::vector<TVector3f> Positions; // with geometry
    std::vector<TVector2f> TexCoordPool;
};

// What the check found, built once; the writers only print it.
struct TDiscCheck {
    std::string Archive;
    bool ArchiveFound = false;
    bool Folder = false; // the disc is a folder, not an archive
    TDescriptionState Description = TDescriptionState::Missing;
    std::string Title;
    std::optional<std::string> Greeting; // the disc's own texts, when it gives them
    std::optional<std::string> Hint;
    std::optional<std::string> Help; // its help text, in lines
    std::vector<TTrackFacts> Tracks;
    std::vector<TImageFacts> Images; // the listed ones in order, then the picture strip
    std::vector<TMaterialFacts> Materials;
    std::vector<TMeshFacts> Meshes;
    bool Geometry = false; // the meshes carry their pools and triangles
    std::vector<TProblem> Problems;
    std::vector<TProblem> Warnings; // traps that load without a problem; the exit status ignores
                                    // them
};

// Checks the disc in the archive or folder at archivePath. geometry collects every mesh's
// positions, texture coordinates and triangle indices.
TDiscCheck CheckDisc(const std::string& archivePath, bool geometry);

// The report as text for people.
std::string CheckText(const TDiscCheck& check);
// The report as one JSON object, indented by two spaces (keys as printed by --check --json).
std::string CheckJson(const TDiscCheck& check);

// Runs the check and prints the report; returns the exit status: 0 for a complete disc, 1 when
// problems were found (warnings alone leave it 0).
int RunCheck(const std::string& archivePath, bool json, bool geometry, std::ostream& out);

// A 32-bit float as the JSON report writes it: the shortest decimal text that reads back to the
// same float.
std::string FloatText(float value);
